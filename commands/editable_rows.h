// The walk over every editable row in listing order, for callers that visit
// each row without a function object in between (a listing of a long table
// visits hundreds of thousands). WalkEditableRows (config_file.h) is the
// same walk through std::function.
#pragma once

#include <cstdint>
#include <cstring>

#include "commands/commands.h"
#include "smbios/smbios.h"

namespace editable_rows {

inline bool IsAlias(const ParaMap& row, const char* alias) {
    return row.Option != nullptr && std::strcmp(row.Option, alias) == 0;
}

template <size_t N, typename Visit>
void EachRow(ParaMap (&rows)[N], Visit& visit, const char* skip = nullptr) {
    for (ParaMap& row : rows) {
        if (skip == nullptr || !IsAlias(row, skip)) visit(row);
    }
}

// Rows of one structure of a multi-instance type, under its selection flag.
template <size_t N, typename Visit>
void EachRowSelected(ParaMap (&rows)[N], bool& flag, Visit& visit) {
    for (ParaMap& row : rows) {
        flag = true;
        visit(row);
        flag = false;
    }
}

// The rows of each structure of a type in turn (curcnt its ordinal), each
// structure under its section; `flag`, when given, is its selection flag.
template <size_t N, typename Section, typename Visit>
void EachStructure(uint8_t type, ParaMap (&rows)[N], Section& section, Visit& visit, bool* flag = nullptr) {
    const uint32_t count = StructureCount(pArray, wLength, type);
    for (curcnt = 0; static_cast<uint32_t>(curcnt) < count; ++curcnt) {
        section(rows[0].Section);
        if (flag != nullptr) {
            EachRowSelected(rows, *flag, visit);
        } else {
            EachRow(rows, visit);
        }
    }
}

}  // namespace editable_rows

// section(header) before the rows of each section, row(row) for each row,
// with the selection state set as WalkEditableRows describes.
template <typename Section, typename Row>
void ForEachEditableRow(Section&& section, Row&& row) {
    using editable_rows::EachRow;
    using editable_rows::EachStructure;
    section(Type0Array[0].Section);
    EachRow(Type0Array, row);
    section(Type1Array[0].Section);
    EachRow(Type1Array, row, "U");

    section(Type2Array[0].Section);
    EachRow(Type2Array, row);
    EachStructure(2, Type2_2Array, section, row, &isType2);

    section(Type3Array[0].Section);
    EachRow(Type3Array, row);
    // The handle row names the section; the field rows name "[Chassis]".
    EachStructure(3, Type3_2Array, section, row, &isType3);

    section(Type4Array[0].Section);
    EachRow(Type4Array, row);

    for (ParaMap& oem : TypeOEMArray) {
        if (editable_rows::IsAlias(oem, "O")) continue;
        section(oem.Section);
        row(oem);
    }

    EachStructure(22, Type22Array, section, row);
    EachStructure(39, Type39Array, section, row);
    curcnt = 0;
}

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

}  // namespace editable_rows

// section(header) before the rows of each section, row(row) for each row,
// with the selection state set as WalkEditableRows describes.
template <typename Section, typename Row>
void ForEachEditableRow(Section&& section, Row&& row) {
    using editable_rows::EachRow;
    using editable_rows::EachRowSelected;
    section(Type0Array[0].Section);
    EachRow(Type0Array, row);
    section(Type1Array[0].Section);
    EachRow(Type1Array, row, "U");

    const uint32_t type2cnt = StructureCount(pArray, wLength, 2);
    section(Type2Array[0].Section);
    EachRow(Type2Array, row);
    for (curcnt = 0; static_cast<uint32_t>(curcnt) < type2cnt; ++curcnt) {
        section(Type2_2Array[0].Section);
        EachRowSelected(Type2_2Array, isType2, row);
    }

    const uint32_t type3cnt = StructureCount(pArray, wLength, 3);
    section(Type3Array[0].Section);
    EachRow(Type3Array, row);
    for (curcnt = 0; static_cast<uint32_t>(curcnt) < type3cnt; ++curcnt) {
        // The handle row names the section; the field rows name "[Chassis]".
        section(Type3_2Array[0].Section);
        EachRowSelected(Type3_2Array, isType3, row);
    }

    section(Type4Array[0].Section);
    EachRow(Type4Array, row);

    for (ParaMap& oem : TypeOEMArray) {
        if (editable_rows::IsAlias(oem, "O")) continue;
        section(oem.Section);
        row(oem);
    }

    const uint32_t type22cnt = StructureCount(pArray, wLength, 22);
    for (curcnt = 0; static_cast<uint32_t>(curcnt) < type22cnt; ++curcnt) {
        section(Type22Array[0].Section);
        EachRow(Type22Array, row);
    }
    const uint32_t type39cnt = StructureCount(pArray, wLength, 39);
    for (curcnt = 0; static_cast<uint32_t>(curcnt) < type39cnt; ++curcnt) {
        section(Type39Array[0].Section);
        EachRow(Type39Array, row);
    }
    curcnt = 0;
}

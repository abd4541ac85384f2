# Compares a dump report (first file) with dmidecode's reading of the same
# table (second file): structure count, handles and types in order, every
# string value, the enumerations both tools name alike, and the sizes, speeds,
# voltages and capacities both tools show. Prints one line per disagreement
# and a summary; exit status 1 when there is any disagreement.
# Usage: awk -f dump_compare.awk REPORT DMIDECODE_TEXT
function trim(s) { sub(/[ \t]+$/, "", s); return s }
# Our texts write "bit" inside names as "Bit." followed by the next word.
function norm(s) { s = tolower(s); gsub(/bit\./, "bit ", s); return s }
# ---- sizes, speeds, voltages and capacities as "kind amount" ----
function hexval(s,    v, i, c) {
    s = toupper(s)
    gsub(/[ H]/, "", s)
    v = 0
    for (i = 1; i <= length(s); i++) {
        c = index("0123456789ABCDEF", substr(s, i, 1))
        if (c == 0) return -1
        v = v * 16 + c - 1
    }
    return v
}
function amount(kind, v) { return sprintf("%s %.0f", kind, v) }
# Every voltage in a text ("1.1 V", "Bit.01:3.3V", "5.0 V 3.3 V"), in mV, ascending.
function volts(s,    n, v, m, i, j, x, out) {
    n = 0
    while (match(s, /[0-9]+(\.[0-9]+)? ?V/)) {
        m = substr(s, RSTART, RLENGTH)
        sub(/ ?V$/, "", m)
        v[++n] = m * 1000
        s = substr(s, RSTART + RLENGTH)
    }
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] > v[j]; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
    out = ""
    for (i = 1; i <= n; i++) out = out sprintf(" %.0f", v[i])
    return n ? "mV" out : "unknown"
}
# A number and unit ("1024 KB", "16 GB", "2400 MT/s", "11580 mV") as an amount.
function unitAmount(s,    p) {
    if (split(s, p, " ") != 2 || !(p[2] in unitScale) || p[1] !~ /^[0-9.]+$/) return "unreadable \"" s "\""
    return amount(unitKind[p[2]], p[1] * unitScale[p[2]])
}
function dmiAmount(s) {
    sub(/\t.*$/, "", s)  # the first of repeated keys
    sub(/ \(.*\)$/, "", s)
    if (s == "Unknown") return "unknown"
    if (s == "Not Installed" || s == "No Module Installed") return "none"
    if (s ~ /^[0-9.]+ V( [0-9.]+ V)*$/) return volts(s)
    return unitAmount(s)
}
function known0(kind, v) { return v == 0 ? "unknown" : amount(kind, v) }
function FirstDecodedLine(h, f,    d) {
    d = dec[h, f]
    sub(/^\|/, "", d)
    sub(/\|.*$/, "", d)
    return d
}
# Our reading of one field by its rule: an amount, "none", "unknown" or "" (not comparable).
function ours(how, h, f,    v, d, x, s) {
    v = hexval(raw[h, f])
    if (how == "decoded") {
        x = unitAmount(FirstDecodedLine(h, f))
        return x ~ /^rate 0$/ ? "unknown" : x
    }
    if (how == "volts") return volts(dec[h, f])
    if (how == "ns") return known0("ns", v)
    if (how == "rate") return v == 65535 ? "" : known0("rate", v)
    if (how == "mV") return known0("mV", v)
    if (how == "W") return v == 32768 ? "unknown" : amount("W", v)
    if (how == "segment") return amount("size", (65536 - v) * 16)
    if (how == "module") {
        if (dec[h, f] ~ /\[Not installed\]/) return "none"
        return unitAmount(FirstDecodedLine(h, f))
    }
    if (how == "cache") {
        d = FirstDecodedLine(h, f)
        if (!match(d, /\[Max Size:[0-9]+\]/)) return "unreadable \"" d "\""
        x = substr(d, RSTART + 10, RLENGTH - 11)
        return amount("size", x * (d ~ /^64K/ ? 65536 : 1024))
    }
    if (how == "capacity") {
        if (v == 2147483648) return amount("size", hexval(raw[h, "Extended Maximum Capacity"]))
        return amount("size", v * 1024)
    }
    if (how == "device") {
        if (v == 0) return "none"
        if (v == 65535) return "unknown"
        if (v == 32767) return amount("size", (hexval(raw[h, "Extended Size"]) % 2147483648) * 1048576)
        return v >= 32768 ? amount("size", (v - 32768) * 1024) : amount("size", v * 1048576)
    }
    if (how == "battery") {
        x = ((h, "Design Cap. Multi.") in raw) ? hexval(raw[h, "Design Cap. Multi."]) : 1
        return known0("mWh", v * x)
    }
    if (how == "range") {
        s = hexval(raw[h, "Starting Address"])
        if (s == 4294967295)
            return amount("size", hexval(raw[h, "Extended Ending Address"]) - hexval(raw[h, "Extended Starting Address"]) + 1)
        return amount("size", (hexval(raw[h, "End Address"]) - s + 1) * 1024)
    }
    return "no rule " how
}
function rule(type, field, key, how) {
    nr++
    ruleType[nr] = type
    ruleField[nr] = field
    ruleKey[nr] = key
    ruleHow[nr] = how
}
BEGIN {
    split("bytes 1 kB 1024 KB 1024 MB 1048576 GB 1073741824 TB 1099511627776", u, " ")
    for (i = 1; i < 12; i += 2) { unitScale[u[i]] = u[i + 1]; unitKind[u[i]] = "size" }
    unitScale["MHz"] = unitScale["MT/s"] = 1; unitKind["MHz"] = unitKind["MT/s"] = "rate"
    unitScale["ns"] = 1; unitKind["ns"] = "ns"
    unitScale["mV"] = 1; unitKind["mV"] = "mV"
    unitScale["mWh"] = 1; unitKind["mWh"] = "mWh"
    unitScale["W"] = 1; unitKind["W"] = "W"
    # type, our field, dmidecode key, how our value reads
    rule(0, "BIOS ROM Size", "ROM Size", "decoded")
    rule(0, "BIOS Starting Add. Seg.", "Runtime Size", "segment")
    rule(4, "Voltage", "Voltage", "volts")
    rule(4, "External Clock", "External Clock", "decoded")
    rule(4, "Max Speed", "Max Speed", "decoded")
    rule(4, "Current Speed", "Current Speed", "decoded")
    rule(5, "Max. Mem. Module Size", "Maximum Memory Module Size", "decoded")
    rule(5, "Memory Module Voltage", "Memory Module Voltage", "volts")
    rule(6, "Current Speed", "Current Speed", "ns")
    rule(6, "Install Size", "Installed Size", "module")
    rule(6, "Enabled Size", "Enabled Size", "module")
    rule(7, "Maximum Cache Size", "Maximum Size", "cache")
    rule(7, "Installed Size", "Installed Size", "cache")
    rule(7, "Cache Speed", "Speed", "ns")
    rule(16, "Maximum Capacity", "Maximum Capacity", "capacity")
    rule(17, "Size", "Size", "device")
    rule(17, "Speed", "Speed", "rate")
    rule(17, "Configured Memory Clock Speed", "Configured Memory Speed", "rate")
    rule(17, "Configured Memory Clock Speed", "Configured Clock Speed", "rate")
    rule(17, "Minimum voltage", "Minimum Voltage", "mV")
    rule(17, "Maximum voltage", "Maximum Voltage", "mV")
    rule(17, "Configured voltage", "Configured Voltage", "mV")
    rule(19, "Starting Address", "Range Size", "range")
    rule(20, "Starting Address", "Range Size", "range")
    rule(22, "Design Capacity", "Design Capacity", "battery")
    rule(22, "Design Voltage", "Design Voltage", "mV")
    rule(39, "Max Power Capacity", "Max Power Capacity", "W")
}
# Fields whose decoded text both tools spell alike: type SUBSEP our name -> dmidecode key.
BEGIN {
    enumKey[1, "Wake-up Type"] = "Wake-up Type"
    enumKey[3, "Type"] = "Type"
    enumKey[3, "Bootup State"] = "Boot-up State"
    enumKey[3, "Power Supply State"] = "Power Supply State"
    enumKey[3, "Thermal State"] = "Thermal State"
    enumKey[3, "Security Status"] = "Security Status"
    enumKey[4, "Processor Type"] = "Type"
    enumKey[7, "System Cache Type"] = "System Type"
    enumKey[7, "Error Correction Type"] = "Error Correction Type"
    enumKey[8, "Port Type"] = "Port Type"
    enumKey[9, "Current Usage"] = "Current Usage"
    enumKey[16, "Use"] = "Use"
    enumKey[16, "Memory Error Correction"] = "Error Correction Type"
    enumKey[17, "Form Factor"] = "Form Factor"
    enumKey[17, "Memory Type"] = "Type"
}
FNR == 1 { file++ }
{ sub(/\r$/, "") }
# ---- the dump report ----
file == 1 && /^\[Type [0-9]+\] -- / {
    t = substr($0, 7, 3) + 0
    pendingTitle = 1
    next
}
file == 1 && /^    Name  : / {
    name = substr($0, 13)
    sub(/ *Style : .*$/, "", name)
    style = $0
    sub(/^.*Style : /, "", style)
    inData = 0
    next
}
file == 1 && /^    Data  : / {
    value = substr($0, 13)
    if (pendingTitle && (name == "Struc. Handle" || name == "Handle")) {
        handle = substr(value, 1, 4)
        pendingTitle = 0
        # A type 10 structure repeats its title for every device.
        if (!(n > 0 && t == 10 && ourType[n] == 10 && ourHandle[n] == handle)) {
            n++
            ourType[n] = t
            ourHandle[n] = handle
        }
    }
    if (style == "STRING" && value ~ /^".*"$/) {
        s = substr(value, 2, length(value) - 2)
        if (s != "") { ns++; strHandle[ns] = ourHandle[n]; strName[ns] = name; strValue[ns] = s }
    }
    if (!pendingTitle) raw[ourHandle[n], name] = value
    inData = 1
    firstDecoded = 1
    next
}
file == 1 && /^            -- / {
    if (inData) dec[ourHandle[n], name] = dec[ourHandle[n], name] "|" substr($0, 16)
    if (inData && firstDecoded && ((t, name) in enumKey)) {
        ne++; enHandle[ne] = ourHandle[n]; enKey[ne] = enumKey[t, name]
        enName[ne] = name; enValue[ne] = substr($0, 16)
    }
    firstDecoded = 0
    next
}
file == 1 && /^    String#[0-9]+  : / {
    s = $0
    sub(/^    String#[0-9]+  : /, "", s)
    if (s != "<empty>" && s != "") { ns++; strHandle[ns] = ourHandle[n]; strName[ns] = "String"; strValue[ns] = s }
    next
}
# ---- dmidecode ----
file == 2 && /^Handle 0x[0-9A-F]+, DMI type [0-9]+,/ {
    m++
    h = substr($2, 3, 4)
    ty = $5
    sub(/,/, "", ty)
    dmiHandle[m] = h
    dmiType[m] = ty + 0
    next
}
file == 2 && m > 0 && /^\t/ {
    line = $0
    sub(/^\t+/, "", line)
    known[dmiHandle[m], line] = 1
    if (index(line, ": ") > 0) {
        key = substr(line, 1, index(line, ": ") - 1)
        val = substr(line, index(line, ": ") + 2)
        known[dmiHandle[m], val] = 1
        if ((dmiHandle[m], key) in keyed) keyed[dmiHandle[m], key] = keyed[dmiHandle[m], key] "\t" val
        else keyed[dmiHandle[m], key] = val
    }
    next
}
END {
    bad = 0
    if (n != m) { printf "structure count: dump %d, dmidecode %d\n", n, m; bad++ }
    for (i = 1; i <= n && i <= m; i++)
        if (ourHandle[i] != dmiHandle[i] || ourType[i] != dmiType[i]) {
            printf "structure %d: dump handle %s type %d, dmidecode handle %s type %d\n",
                   i, ourHandle[i], ourType[i], dmiHandle[i], dmiType[i]
            if (++bad > 20) exit 1
        }
    for (i = 1; i <= ns; i++) {
        # dmidecode leaves out the fields of an empty memory slot.
        if ((strHandle[i], "Size: No Module Installed") in known) continue
        # and the SBDS chemistry unless the chemistry byte says "Unknown".
        if (strName[i] == "SBDS Device Chemistry" && !((strHandle[i], "SBDS Chemistry") in keyed)) continue
        if (!((strHandle[i], strValue[i]) in known) && !((strHandle[i], trim(strValue[i])) in known)) {
            printf "handle %s: string %s \"%s\" not in dmidecode output\n", strHandle[i], strName[i], strValue[i]
            bad++
        }
    }
    checked = 0
    for (i = 1; i <= ne; i++) {
        if (enValue[i] == "Not define") continue
        if (!((enHandle[i], enKey[i]) in keyed)) continue
        nv = split(keyed[enHandle[i], enKey[i]], vals, "\t")
        found = 0
        for (v = 1; v <= nv; v++) if (norm(vals[v]) == norm(enValue[i])) found = 1
        checked++
        if (!found) {
            printf "handle %s: %s is \"%s\", dmidecode says \"%s\"\n", enHandle[i], enName[i], enValue[i], vals[1]
            bad++
        }
    }
    amounts = 0
    for (i = 1; i <= n; i++) {
        h = ourHandle[i]
        for (k = 1; k <= nr; k++) {
            if (ruleType[k] != ourType[i] || !((h, ruleField[k]) in raw) || !((h, ruleKey[k]) in keyed)) continue
            mine = ours(ruleHow[k], h, ruleField[k])
            if (mine == "") continue
            theirs = dmiAmount(keyed[h, ruleKey[k]])
            amounts++
            if (mine != theirs) {
                printf "handle %s: %s reads as %s (%s), dmidecode says %s (%s)\n", h, ruleField[k], mine,
                       raw[h, ruleField[k]], theirs, keyed[h, ruleKey[k]]
                bad++
            }
        }
    }
    if (amounts == 0) { print "no size or speed compared"; bad++ }
    printf "%d structures, %d strings, %d enumerations, %d sizes and speeds compared\n", n, ns, checked, amounts
    exit bad > 0
}
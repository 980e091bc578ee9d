#!/bin/sh
# Makes the SFL glossary rotokas.sfl from the Rotokas dictionary: headwords
# (\lx) as base forms, English glosses (\ge) into the mapping "gloss", parts
# of speech (\ps) into "pos", constrained by the range set "pos".  Homonyms
# (records with the same headword) become one entry; each value is kept once
# per headword, without surrounding blanks.
#   sh make_sfl.sh [rotokas.dic] > rotokas.sfl
dic=${1:-$(dirname "$0")/rotokas.dic}
awk '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
function put(marker, value) { printf "\\%s %s\r\n", marker, value }
function keep(list, marker, key, value) {
    if (value == "" || (marker SUBSEP key SUBSEP value) in seen) return
    seen[marker SUBSEP key SUBSEP value] = 1
    joined = (key in list) ? list[key] "\n" value : value
    list[key] = joined
}
/^\\lx / { lx = trim(substr($0, 4)); if (!(lx in order)) { order[lx] = ++n; word[n] = lx }; next }
lx != "" && /^\\ge / { keep(ge, "ge", lx, trim(substr($0, 4))); next }
lx != "" && /^\\ps / { keep(ps, "ps", lx, trim(substr($0, 4))); next }
END {
    put("type", "glossary"); put("atmc", "yes")
    printf "\r\n"
    put("mppg", "name gloss from lx to ge ")
    put("mppg", "name pos from lx to ps set pos")
    for (i = 1; i <= n; i++) {
        w = word[i]
        if (!(w in ge) && !(w in ps)) continue
        printf "\r\n"
        put("lx", w)
        if (w in ge) { k = split(ge[w], v, "\n"); for (j = 1; j <= k; j++) put("ge", v[j]) }
        if (w in ps) { k = split(ps[w], v, "\n"); for (j = 1; j <= k; j++) put("ps", v[j]) }
    }
}' "$dic"

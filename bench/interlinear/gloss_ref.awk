# gloss_ref.awk: the reference for bench/zindar.sh.  Reads a glossary TSV
# (base form, gloss, part of speech: the first of each) into arrays, then an
# EKX text, and writes under each text line a morpheme line (words divided
# before "-"), a gloss line and a part-of-speech line, each piece looked up as
# zindar looks it up (as written, first letter in lower case, without its
# "-"), column by column, padded by bytes.  Usage:
#   awk -f gloss_ref.awk GLOSSARY.TSV TEXT.EKX > OUT.EKX
function find(table, p,    q) {
    if (p in table) return table[p]
    q = tolower(substr(p, 1, 1)) substr(p, 2)
    if (q in table) return table[q]
    q = p
    if (substr(q, 1, 1) == "-") q = substr(q, 2)
    if (substr(q, length(q), 1) == "-") q = substr(q, 1, length(q) - 1)
    if (q != p && q in table) return table[q]
    q = tolower(substr(q, 1, 1)) substr(q, 2)
    if (q in table) return table[q]
    return "??"
}
function pad(s, w) { return s sprintf("%*s", w - length(s), "") }
FNR == NR { split($0, f, "\t"); ge[f[1]] = f[2]; ps[f[1]] = f[3]; next }
{
    cr = sub(/\r$/, "") ? "\r" : ""
    if (substr($0, 1, 4) != "\\tx ") { print $0 cr; next }
    n = split(substr($0, 5), tokens, /[ \t]+/)
    tx = "\\tx "; mb = "\\mb "; gl = "\\ge "; pp = "\\ps "
    for (i = 1; i <= n; i++) {
        word = tokens[i]
        sub(/^[.,?!]+/, "", word)
        sub(/[.,?!]+$/, "", word)
        if (word == "") { tx = tx tokens[i] " "; continue }
        # Morphemes: a new one at each "-" inside the word, which it keeps.
        k = 0; rest = word
        while ((at = index(substr(rest, 2), "-")) > 0 && at + 1 < length(rest)) {
            piece[++k] = substr(rest, 1, at); rest = substr(rest, at + 1)
        }
        piece[++k] = rest
        m = ""; g = ""; p = ""
        for (j = 1; j <= k; j++) {
            sep = j > 1 ? " " : ""
            m = m sep piece[j]; g = g sep find(ge, piece[j]); p = p sep find(ps, piece[j])
        }
        w = length(tokens[i])
        if (length(m) > w) w = length(m)
        if (length(g) > w) w = length(g)
        if (length(p) > w) w = length(p)
        w++
        tx = tx pad(tokens[i], w); mb = mb pad(m, w); gl = gl pad(g, w); pp = pp pad(p, w)
    }
    sub(/ +$/, "", tx); sub(/ +$/, "", mb); sub(/ +$/, "", gl); sub(/ +$/, "", pp)
    print tx cr; print mb cr; print gl cr; print pp cr
}

#!/bin/sh
# Makes rotokas.txt, the running text of the demo: the example sentences
# (\ex fields) of the Rotokas lexicon in their order, folded at blanks into
# lines of at most 100 characters.
here=$(dirname "$0")
sed -n 's/^\\ex //p' "$here/../rotokas/rotokas.dic" | fold -s -w 100 > "$here/rotokas.txt"

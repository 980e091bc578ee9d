# fennik divides the Rotokas example sentences (running text made from the
# \ex fields of the lexicon, examples/fennik/README.md) into units at ". ? !"
# and writes them as the interlinear text STORY.EKX, laid out by the text
# model rotokas.ekm: each unit a reference (the text's name and the unit
# number) and its text in lines of at most 60 characters, ready for glossing
# into the gloss and pos mappings of ROTOKAS.EKL.
cp "$EXAMPLES/fennik/rotokas.txt" "$EXAMPLES/fennik/fennik.ctl" "$EXAMPLES/fennik/rotokas.ekm" .
show cat fennik.ctl
show cat rotokas.ekm
show head -n 3 rotokas.txt
show fennik -m rotokas rotokas.txt story < /dev/null
show head -n 16 STORY.EKX
show grep -c '^.ref ' STORY.EKX

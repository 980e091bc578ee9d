# brastol creates LEXICON.EKL from a generate.ctl, with the mappings it names
# (ps constrained by the range set PS).  A second run changes nothing and
# only warns about the mappings that are there already.
cp "$EXAMPLES/brastol/generate.ctl" generate.ctl
show cat generate.ctl
show brastol
show wc -c LEXICON.EKL
show brastol

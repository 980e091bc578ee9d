# sarvel checks STORY.EKX against its model (named in its first line) and
# the mappings gloss and pos in ROTOKAS.EKL: the prepared text is clean, so
# only the banner is printed.
show sarvel story < /dev/null
test -z "$(sarvel story 2>&1 < /dev/null | tail -n +4)"
# The first unit glossed by hand, and a copy with its part-of-speech line
# moved before the gloss line: the checker names the line of the field that
# is out of order, and the run still ends normally.
sed '5a\
\\mb apoka ira kaaro -i aioa -ia reoreopa -oro\
\\ge Apoka the food -3SG throat -at talk -3SG\
\\ps N DET N SUF N SUF V SUF' STORY.EKX > GLOSSED.EKX
sed '7{h;d};8G' GLOSSED.EKX > MOVED.EKX
show sed -n 3,8p MOVED.EKX
show sarvel glossed < /dev/null
show sarvel moved < /dev/null
sarvel moved 2>&1 < /dev/null | grep -qx 'Field out of order: line 8 in MOVED.EKX (EKX file)'

# sarvel checks STORY.EKX, glossed by zindar, against its model (named in
# its first line) and the mappings gloss and pos in ROTOKAS.EKL: the glossed
# text is clean, so only the banner is printed.
show sarvel story < /dev/null
test -z "$(sarvel story 2>&1 < /dev/null | tail -n +4)"
# A copy with the first unit's part-of-speech line moved before its gloss
# line: the checker names the line of the field that is out of order, and
# the run still ends normally; zindar leaves that unit as it is.
sed '7{h;d};8G' STORY.EKX > MOVED.EKX
show sed -n 3,8p MOVED.EKX
show sarvel moved < /dev/null
sarvel moved 2>&1 < /dev/null | grep -qx 'Field out of order: line 8 in MOVED.EKX (EKX file)'
show sh -c 'zindar moved < /dev/null 2>&1 | sed -n 4p'

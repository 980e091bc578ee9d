# zindar glosses STORY.EKX from the lexicon: the morpheme line copied from
# the text (saved n), glosses and parts of speech looked up in ROTOKAS.EKL,
# all lined up under the words.  It says how many pieces it glossed and,
# with -l, lists what the lexicon lacks, most frequent first; the text before
# glossing is kept as STORY.BAK.
show sh -c 'zindar -l story < /dev/null 2> REPORT; head -n 12 REPORT; echo ...; tail -n 2 REPORT'
show sed -n 1,8p STORY.EKX
show sed -n 43,48p STORY.EKX
grep -q '{gag|strangle|cooking_banana}' STORY.EKX
# A second run finds nothing to change and leaves the file alone.
cp STORY.EKX ONCE.EKX
show sh -c 'zindar story < /dev/null 2>&1 | tail -n 2'
cmp STORY.EKX ONCE.EKX

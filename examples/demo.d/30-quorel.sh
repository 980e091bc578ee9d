# quorel rebuilds LEXICON.EKL: every mapping, record and flag is copied into a
# fresh file, which takes the name once it is complete, and the old file is
# kept as LEXICON.BAK.  Without -k the size follows how full the file is (it
# never shrinks, and grows by at most 30K a run); -k asks for a size in K.
show quorel lexicon
show ls LEXICON.BAK LEXICON.EKL
show ambrel lexicon
show quorel -k 100 lexicon
show wc -c LEXICON.BAK LEXICON.EKL

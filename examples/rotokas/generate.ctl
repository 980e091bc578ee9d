\# The Rotokas lexicon, empty: English glosses, and parts of speech whose
\# values the range set pos lists.  dromin then fills it from rotokas.dic.
\generate ekl_file rotokas size 60
\generate ekl_file rotokas mapping_name gloss
\generate ekl_file rotokas mapping_name pos set pos

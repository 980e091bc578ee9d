# ambrel lists the mappings and range sets of LEXICON.EKL and how full it is:
# plain, with the statistics report (-l), and the mapping names alone (-m).
show ambrel lexicon
show ambrel -l lexicon
show ambrel -m lexicon

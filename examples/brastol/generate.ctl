\# Prepares the lexicon of the Rotokas word list.
\# The first line that names a file creates it, at its size (30K by default).
\generate ekl_file lexicon size 60
\generate ekl_file lexicon mapping_name gloss
\generate ekl_file lexicon mapping_name ps set PS
\generate ekl_file lexicon mapping_name english

\convert mapping_name gloss ekl_file rotokas
\convert mapping_name pos ekl_file rotokas
\one_gloss_per_line no
\gloss_separator ;

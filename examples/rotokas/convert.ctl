\convert mapping_name gloss ekl_file rotokas
\convert mapping_name pos ekl_file rotokas
\convert mapping_name Sets ekl_file rotokas

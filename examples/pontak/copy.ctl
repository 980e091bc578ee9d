\convert mapping_name gloss ekl_file copy
\convert mapping_name pos ekl_file copy
\convert mapping_name Sets ekl_file copy

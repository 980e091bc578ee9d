\convert mapping_name gloss ekl_file tonal

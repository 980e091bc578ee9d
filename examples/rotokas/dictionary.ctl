\convert mapping_name gloss ekl_file rotokas from lx to ge
\convert mapping_name pos ekl_file rotokas from lx to ps set pos
\convert mapping_name Sets ekl_file rotokas

\a 12 -3
\b ^A\101\t\ x
\c . \  ;
\convert name x ekl_file y
\convert a b
\# c
\unit_break_characters .?!

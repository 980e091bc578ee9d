\output_line_length 60
\unit_break_characters .?!

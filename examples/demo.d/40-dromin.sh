# dromin imports the Rotokas glossary (examples/rotokas/rotokas.sfl, made from
# the field dictionary by make_sfl.sh) into ROTOKAS.EKL: headwords to English
# glosses, and to parts of speech constrained by the range set "pos".  The
# answer to "Create it?" is the default.  A second import adds nothing.
cp "$EXAMPLES/rotokas/rotokas.sfl" "$EXAMPLES/rotokas/convert.ctl" .
show cat convert.ctl
show head -n 12 rotokas.sfl
show dromin rotokas < /dev/null
show ambrel rotokas
show dromin rotokas < /dev/null

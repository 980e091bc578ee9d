# dromin imports the Rotokas dictionary as its authors keep it
# (examples/rotokas/rotokas.dic) into ROTOKAS.EKL: headwords to English
# glosses, and to parts of speech constrained by the range set "pos".  The
# control file names the dictionary's fields; every other field is counted
# in one line.  The answer to "Create it?" is the default.  A second import
# adds nothing.  convert.ctl, for the export, names the same mappings.
cp "$EXAMPLES/rotokas/rotokas.dic" "$EXAMPLES/rotokas/dictionary.ctl" "$EXAMPLES/rotokas/convert.ctl" .
show head -n 16 rotokas.dic
show cat dictionary.ctl
show dromin -f dictionary rotokas.dic < /dev/null
show ambrel rotokas
show dromin -f dictionary rotokas.dic < /dev/null

# pontak exports ROTOKAS.EKL again.  With the "Sets" line of convert.ctl the
# export is a dump: each mapping's entries after its declaration, then the
# range set "pos" with its members.
cp "$EXAMPLES/pontak/glossary.ctl" "$EXAMPLES/pontak/copy.ctl" .
show pontak export < /dev/null
show head -n 16 EXPORT.SFL
show tail -n 4 EXPORT.SFL
# A glossary with the annotations of a base form joined by ";", written to
# the standard output while the notices go to the error stream.
show cat glossary.ctl
show sh -c 'pontak -f glossary - 2>/dev/null | head -n 14'
# The dump read into a new file and exported from there carries the same
# records.
show dromin -f copy EXPORT.SFL < /dev/null
show pontak -f copy again < /dev/null
show sh -c 'grep -c "^.lx " EXPORT.SFL AGAIN.SFL'
# Incremental export writes only pairs not yet carried in an SFL file, and
# dromin marked every pair it imported as carried: the file holds the
# declarations alone.
show pontak -i -f glossary newpairs < /dev/null
show cat NEWPAIRS.SFL

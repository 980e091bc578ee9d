#!/bin/bash
# completion_test.sh BIN-DIR SOURCE-DIR: the bash completion offers every
# option that each built program's --help lists (it may know an option that
# a program of this build does not have yet), and for a file operand or
# an option's value the files of the right default extension (in either
# letter case), any file when none of those matches, and nothing where the
# program takes no file.
bin=$1
src=$2
. "$src/packaging/bash-completion/lexsuite" || exit 1
fail=0

# offered LINE: what completing the last word of LINE offers, sorted.  A
# LINE ending in a blank completes an empty word.
offered() {
    local -a COMP_WORDS COMPREPLY
    read -r -a COMP_WORDS <<< "$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _lexsuite
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

for program in ambrel brastol dromin fennik kelvor pontak quorel sarvel zindar; do
    [ -x "$bin/$program" ] || { echo "skipped $program: not built"; continue; }
    got=" $(offered "$program -") "
    for option in $("$bin/$program" --help | sed -n 's/^  \(-[-A-Za-z]*\).*/\1/p'); do
        [[ $got == *" $option "* ]] || { echo "$program: --help lists $option, the completion offers '$got'"; fail=1; }
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch ROTOKAS.EKL b.ekl lex.sfl notes.txt CONVERT.CTL story.ekx rotokas.ekm
while IFS='|' read -r line want; do
    got=$(offered "$line")
    [ "$got" = "$want" ] || { echo "'$line': offers '$got', not '$want'"; fail=1; }
done <<'CASES'
ambrel |ROTOKAS.EKL b.ekl sub
ambrel -l |ROTOKAS.EKL b.ekl sub
ambrel R|ROTOKAS.EKL
ambrel n|notes.txt
ambrel b.ekl |
kelvor -c |ROTOKAS.EKL b.ekl sub
quorel -k |
quorel -k 40 |ROTOKAS.EKL b.ekl sub
brastol |
brastol -f |CONVERT.CTL sub
dromin |lex.sfl sub
dromin -r -F |CONVERT.CTL sub
pontak -f CONVERT.CTL |lex.sfl sub
pontak - |
fennik |CONVERT.CTL ROTOKAS.EKL b.ekl lex.sfl notes.txt rotokas.ekm story.ekx sub
fennik -m |rotokas.ekm sub
fennik -n |
fennik notes.txt |story.ekx sub
fennik -n 5 -m rotokas notes.txt |story.ekx sub
fennik notes.txt story.ekx |
sarvel |story.ekx sub
sarvel -m rotokas.ekm |story.ekx sub
zindar -r -m |rotokas.ekm sub
zindar -l |story.ekx sub
zindar -w |
zindar -w 60 s|story.ekx sub
ambrel --help |
CASES
exit $fail

# The manual page and the shell completion, as the Debian package installs them: written at
# build time from the command table. (scripts/package builds the package itself.)
cmake --build build/release --target vey-docs >/dev/null
docs=$top/build/release/tools/docgen/out
echo
echo "— the manual and Tab completion"
printf '\n\033[1m$ man vey\033[0m   (the first lines, and the exit statuses)\n'
MANWIDTH=96 man -l "$docs/vey.1" 2>/dev/null | col -bx | sed -n '1,12p'
echo "  …"
MANWIDTH=96 man -l "$docs/vey.1" 2>/dev/null | col -bx | sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p' | sed '$d'

# bash's Tab, driven as the shell drives it: the words on the line, the word being completed.
complete_line() {
  bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()
    _vey vey "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
  ' complete_line "$docs/vey.bash" "$@"
}
printf '\n\033[1m$ vey in<Tab>\033[0m\n'
complete_line vey in
printf '\n\033[1m$ vey install --<Tab>\033[0m\n'
complete_line vey install --
printf '\n\033[1m$ vey play <Tab>\033[0m   (the titles installed above, read from the install root)\n'
complete_line vey play ""
printf '\n\033[1m$ vey hive <Tab>\033[0m\n'
complete_line vey hive ""

# The catalog: every title the dev origin serves, what this machine can get of each, and whether a
# publisher's signature holds (lantern is signed, tidepool is not). Then a local account made with
# a piped passphrase — kept in its own file so the later steps still find no account.
show games
show games --json | head -n 8 || true  # head leaves early; vey may see SIGPIPE
echo "  …"

demo_keystore="$work/demo-keystore.json"
printf '\n\033[1m$ vey account new\033[0m   (passphrase piped in twice)\n'
printf 'demo passphrase\ndemo passphrase\n' | VEY_KEYSTORE="$demo_keystore" "$VEY" account new
printf '\n\033[1m$ vey account new\033[0m   (again: an existing keystore is never replaced)\n'
printf 'x\nx\n' | VEY_KEYSTORE="$demo_keystore" "$VEY" account new || echo "(exit status $?)"
printf '\n\033[1m$ vey account\033[0m\n'
VEY_KEYSTORE="$demo_keystore" "$VEY" account

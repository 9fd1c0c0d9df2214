# Playing: the korvo build installed above, watched (its playtime lands in the sessions file), the
# sessions report, the shards korvo lists with the numbers each reports live, and an invite link a
# player could send a friend — followed here the way the desktop would, as a bare argument.
show play korvo --dry-run
show play korvo
show sessions
show servers korvo
link=$("$VEY" --host "$ORIGIN" servers korvo --json | sed -n 's/^ *"link": "\(vey:[^"]*\)",*$/\1/p' | head -n 1)
echo
echo "invite a friend: $link"
show "$link"
show sessions

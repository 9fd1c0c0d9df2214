# The hive: a voice for this machine, a note said in the town stream and a message in a room, both
# stored by the relay the house posts, then korvo played again with the voice held online.
show hive voice-new
show hive whoami
show hive say "hello from the demo" --dry-run
show hive say "hello from the demo"
show hive say "anyone for a round of korvo?" --room korvo
echo
echo "the relay now holds:"
sed 's/^/  /' "$RELAY_EVENTS"
show play korvo

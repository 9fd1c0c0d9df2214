# Looking identities up on the dev origin's small register, reading the hive's documents, and one
# exchange with the MCP server as an agent's host would have it.
show who wren@vey.town
show who 0x8617e340b3d01fa5f11f306f4090fd50e238070d   # wrong case: found through the directory
show who vow-0012
show who 0x000000000000000000000000000000000000dEaD --json
show hive rooms
show hive read --limit 3
show hive read --room korvo
show hive voice

printf '\n\033[1m$ vey mcp   (initialize, then read the town stream)\033[0m\n'
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"launcher","arguments":{"what":"talk","limit":2}}}' |
  "$VEY" --host "$ORIGIN" mcp

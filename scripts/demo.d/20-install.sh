# Installs: the example title korvo from the dev origin. Build 1 comes from a manifest file in the
# checkout (a local file wins over the origin), then the published title updates it to build 2,
# copying the files the two builds share instead of downloading them again. The dev origin speaks
# plain http on 127.0.0.1, hence --allow-insecure.
show digest "$ORIGIN/korvo/depot-2.json"
show install examples/korvo/manifest-1.json --allow-insecure
show verify korvo
show status korvo --allow-insecure || echo "(exit status $? — a newer build is published)"
show update korvo --dry-run --allow-insecure
show update korvo --allow-insecure
show status korvo --json --allow-insecure
show list
echo
echo "\$ $XDG_DATA_HOME/vey/games/korvo/2/bin/korvo"
"$XDG_DATA_HOME/vey/games/korvo/2/bin/korvo"
show prune korvo --dry-run
show prune korvo
show list --json

# The frame: help, and what a wrong argument looks like.
show help | head -n 12
echo "  …"
show --games || echo "(exit status $?)"

# The command-line test runs the four built programs.
add_dependencies(tools_commandline_test slideout maker-services services-load puzzlegen puzzlecheck)

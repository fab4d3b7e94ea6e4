// A module for the resource tests: its only content is the resource table that
// qvx_add_resources compiles into it, as a resource library's is.

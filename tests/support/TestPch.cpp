// The test programs' precompiled headers are built from this empty unit.

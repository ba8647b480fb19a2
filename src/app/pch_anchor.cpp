// The precompiled headers need a target of their own to be built once and reused by every
// layer; this file gives that target something to compile.

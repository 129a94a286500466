/* The inspector's layout: what it runs before its first screen lies
   together at the front of its code. A touched page brings in the pages
   around it (64 kB), so the start's functions scattered among the rest
   would make most of the program resident; this way the code that only an
   option needs (recordings, replay, JSON, coverage, the probe report,
   hints, explanations) stays on pages that a default start never touches.
   Whole objects where most of an object runs at start, single functions
   elsewhere. The start's read-only data goes beside the loader's tables in
   the program's first segment, which the loader reads in any case, so that
   the segment of the rest of the read-only data (and the unwinding tables)
   stays untouched; it stays apart from the code. Anything missing here
   still links, only into the rest: the "program" row of bench/startup.py
   shows when the start has come to need it. */
SECTIONS
{
  .text.start :
  {
    *(.text.startup .text.startup.*)
    *tellwick.cpp.o(.text .text.*)
    *libtellwick_app_units.a:options.cpp.o(.text .text.*)
    *libtellwick.a:session.cpp.o(.text .text.*)
    *libtellwick.a:output.cpp.o(.text .text.*)
    *libtellwick.a:describe.cpp.o(.text .text.*)
    *libtellwick.a:screen.cpp.o(.text .text.*)
    *libtellwick.a:refresh.cpp.o(.text .text.*)
    *libtellwick.a:caps.cpp.o(.text .text.*)
    *libtellwick.a:state.cpp.o(.text .text.*)
    *libtellwick.a:writer.cpp.o(.text._ZNK2tw4lean4Form6append* .text._ZZNK2tw4lean4Form6append*)
    *libtellwick.a:writer.cpp.o(.text._ZN2tw4lean4Form4seal*)
    *libtellwick.a:writer.cpp.o(.text._ZNK2tw4lean6Repeat6append* .text._ZZNK2tw4lean6Repeat6append*)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE* .text._ZNSt7__cxx119to_string*)
    *libtellwick.a:keyboard.cpp.o(.text .text.*)
    *libtellwick.a:reader.cpp.o(.text .text.*)
    *libtellwick.a:switch.cpp.o(.text .text.*)
    *libtellwick.a:pm.cpp.o(.text .text.*)
    *libtellwick.a:module.cpp.o(.text .text.*)
    *libtellwick.a:diag.cpp.o(.text .text.*)
    *(.text.key_pack)
    *libgcc.a:cpuinfo.o(.text .text.*)
    *libstdc++.a:tree.o(.text .text.*)
    *libstdc++.a:guard.o(.text .text.*)
    *libstdc++.a:new_op.o(.text .text.*)
    *libstdc++.a:del_op.o(.text .text.*)
    *libstdc++.a:del_ops.o(.text .text.*)
    *libstdc++.a:eh_alloc.o(.text .text.*)
    *libstdc++.a:chrono.o(.text .text.*)
    *crt1.o(.text) *crtbegin.o(.text) *libc_nonshared.a:*(.text .text.*)
  }
}
INSERT BEFORE .text;

SECTIONS
{
  .rodata.start :
  {
    *tellwick.cpp.o(.rodata .rodata.*)
    *libtellwick_app_units.a:options.cpp.o(.rodata .rodata.*)
    *libtellwick.a:session.cpp.o(.rodata .rodata.*)
    *libtellwick.a:output.cpp.o(.rodata .rodata.*)
    *libtellwick.a:describe.cpp.o(.rodata .rodata.*)
    *libtellwick.a:screen.cpp.o(.rodata .rodata.*)
    *libtellwick.a:refresh.cpp.o(.rodata .rodata.*)
    *libtellwick.a:caps.cpp.o(.rodata .rodata.*)
    *libtellwick.a:state.cpp.o(.rodata .rodata.*)
    *libtellwick.a:writer.cpp.o(.rodata .rodata.*)
    *libtellwick.a:keyboard.cpp.o(.rodata .rodata.*)
    *libtellwick.a:reader.cpp.o(.rodata .rodata.*)
    *libtellwick.a:switch.cpp.o(.rodata .rodata.*)
    *libtellwick.a:charset.cpp.o(.rodata .rodata.*)
    *libtellwick.a:key_names.cpp.o(.rodata .rodata.*)
    *libtellwick.a:pm.cpp.o(.rodata .rodata.*)
    *libgcc.a:cpuinfo.o(.rodata .rodata.*)
    *(.rodata._ZZNSt8__detail18__to_chars_10_impl*)
  }
}
INSERT AFTER .rela.plt;

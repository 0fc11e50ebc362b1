# A replace cut off between its steps on the real file systems: with "Kavlen2.dat" gone and the
# new archive whole under its work name (the header work file left empty beside it, as a cut
# leaves it on vfat), the next unpacker puts it in place, removes the header work file and
# unpacks it. An archive the unpacker reads, in another tool's layout, is never replaced; a
# damaged one is replaced only on vfat, whose rename over a file is no single step, and kept.
printf 'NEW' > A.SHP
printf 'A.SHP\r\n' > filelst.txt
run repack repacker > /tmp/status
cat /tmp/status
check "$FS: the repack ends with 0" grep -qx "@@ repack exit 0" /tmp/status
cp Kavlen2.dat /tmp/new
mv Kavlen2.dat '$Kavlen2.dat.new'
: > '$Kavlen2.tmp'
rm A.SHP filelst.txt
run unpack unpacker > /tmp/status
cat /tmp/status
check "$FS: the unpack ends with 0" grep -qx "@@ unpack exit 0" /tmp/status
check "$FS: the new archive is back in place" cmp -s Kavlen2.dat /tmp/new
check "$FS: no work file is left" test ! -e '$Kavlen2.dat.new'
check "$FS: the header work file is gone" test ! -e '$Kavlen2.tmp'
check "$FS: the member is unpacked" grep -qx NEW A.SHP
check "$FS: the recovery is said" grep -q "unpacker: Kavlen2.dat was missing" /tmp/status

# One byte after the data: read by the unpacker, so never replaced.
cp /tmp/new '$Kavlen2.dat.new'
printf 'x' >> Kavlen2.dat
cp Kavlen2.dat /tmp/foreign
run unpack unpacker > /tmp/status
cat /tmp/status
check "$FS: an archive with a trailing byte is unpacked" grep -qx "@@ unpack exit 0" /tmp/status
check "$FS: an archive with a trailing byte stays" cmp -s Kavlen2.dat /tmp/foreign

# Cut short in its data: damaged by the unpacker's rules.
head -c 30 /tmp/new > Kavlen2.dat
cp Kavlen2.dat /tmp/damaged
run unpack unpacker > /tmp/status
cat /tmp/status
if [ "$FS" = vfat ]; then
  check "$FS: a damaged archive is replaced" cmp -s Kavlen2.dat /tmp/new
  check "$FS: the damaged archive is kept" cmp -s '$Kavlen2.dat.damaged' /tmp/damaged
  check "$FS: the replace is said" grep -q "kept under the name \$Kavlen2.dat.damaged" /tmp/status
else
  check "$FS: a damaged archive is refused" grep -qx "@@ unpack exit 4" /tmp/status
  check "$FS: a damaged archive stays" cmp -s Kavlen2.dat /tmp/damaged
  check "$FS: the new work file stays" cmp -s '$Kavlen2.dat.new' /tmp/new
fi

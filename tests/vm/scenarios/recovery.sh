# A replace cut off between its steps on the real file systems: with "Kavlen2.dat" gone and the
# new archive whole under its work name, the next unpacker puts it in place and unpacks it.
printf 'NEW' > A.SHP
printf 'A.SHP\r\n' > filelst.txt
run repack repacker > /tmp/status
cat /tmp/status
check "$FS: the repack ends with 0" grep -qx "@@ repack exit 0" /tmp/status
cp Kavlen2.dat /tmp/new
mv Kavlen2.dat '$Kavlen2.dat.new'
rm A.SHP filelst.txt
run unpack unpacker > /tmp/status
cat /tmp/status
check "$FS: the unpack ends with 0" grep -qx "@@ unpack exit 0" /tmp/status
check "$FS: the new archive is back in place" cmp -s Kavlen2.dat /tmp/new
check "$FS: no work file is left" test ! -e '$Kavlen2.dat.new'
check "$FS: the member is unpacked" grep -qx NEW A.SHP
check "$FS: the recovery is said" grep -q "unpacker: Kavlen2.dat was missing" /tmp/status

# Names that DOS tells apart but a file system may take for one another: capital and small
# sigma (E4h, E5h), A and a with diaeresis (8Eh, 84h), "A.SHP" and "A.SHP." (a last dot
# dropped), and on vfat a long name and a member under its short alias. Where the file system
# keeps both apart, both members come out whole with exit 0; where it takes one for the other,
# the unpacker refuses the second naming both (exit 3), keeps the first's bytes and writes no
# list, and the repacker finds no list (exit 1) and writes nothing. Never a silent merge, and a
# user's file that DOS tells apart is never written over.

# pair CASE FIRST SECOND FIRST_ON_DISK SECOND_ON_DISK: two members, FIRST then SECOND.
pair() {
  mkdir "$1" && cd "$1" || return
  make_archive "$2" first "$3" second > Kavlen2.dat
  cp Kavlen2.dat /tmp/archive
  run unpack unpacker > /tmp/status
  cat /tmp/status
  first=$(printf "$4")
  second=$(printf "$5")
  if grep -qx "@@ unpack exit 0" /tmp/status; then
    check "$FS, $1: both members apart, the first whole" grep -qx first "$first"
    check "$FS, $1: both members apart, the second whole" grep -qx second "$second"
  else
    check "$FS, $1: a merge is refused with 3" grep -qx "@@ unpack exit 3" /tmp/status
    check "$FS, $1: the refusal names both entries" \
      sh -c "grep -A1 'entry 1 .* was not written' /tmp/status | grep -q 'name of entry 0'"
    check "$FS, $1: the first member's bytes stay" grep -qx first "$first"
    check "$FS, $1: no list names the second" test ! -e filelst.txt
    run repack repacker > /tmp/status
    cat /tmp/status
    check "$FS, $1: the repacker finds no list, exit 1" grep -qx "@@ repack exit 1" /tmp/status
    check "$FS, $1: the repacker says so" grep -q "Filelst.txt not found" /tmp/out
    check "$FS, $1: the archive is not rewritten" cmp -s Kavlen2.dat /tmp/archive
  fi
  cd ..
}

pair sigma '\344.SHP' '\345.SHP' '\316\243.SHP' '\317\203.SHP'
pair umlaut '\216.SHP' '\204.SHP' '\303\204.SHP' '\303\244.SHP'
pair dot 'A.SHP' 'A.SHP.' 'A.SHP' 'A.SHP.'

# users_file CASE USERS MEMBER MEMBER_ON_DISK: the user's file USERS is there before the unpack
# of one member MEMBER.
users_file() {
  mkdir "$1" && cd "$1" || return
  printf 'the user'"'"'s' > "$(printf "$2")"
  make_archive "$3" member > Kavlen2.dat
  run unpack unpacker > /tmp/status
  cat /tmp/status
  check "$FS, $1: the user's file is kept" grep -qx "the user's" "$(printf "$2")"
  if grep -qx "@@ unpack exit 0" /tmp/status; then
    check "$FS, $1: the member apart from it" grep -qx member "$(printf "$4")"
  else
    check "$FS, $1: the member is refused with 3" grep -qx "@@ unpack exit 3" /tmp/status
    check "$FS, $1: the refusal names the user's file" grep -q 'was there before' /tmp/status
    check "$FS, $1: no list names the user's file" test ! -e filelst.txt
  fi
  cd ..
}

users_file sigma-users '\316\243.SHP' '\345.SHP' '\317\203.SHP'
users_file alias-users 'ABCDEFGHI.SH' 'ABCDEF~1.SH' 'ABCDEF~1.SH'

#!/bin/busybox sh
# The VM's first process: busybox's tools, the modules of the disks and file systems, then the
# job the host put beside it (/job.sh), its output on the serial console; then off, unsynced.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/order); do insmod "/modules/$module" 2>/dev/null; done
# The disks appear once virtio has probed them.
for i in $(seq 1 200); do [ -e /dev/vda ] && break; usleep 20000; done
. /guest_lib.sh
echo "@@ boot"
. /job.sh
echo "@@ done"
poweroff -f

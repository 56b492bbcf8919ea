disk 0 smart 2 3 0
disk 0 grown 0 0 0 500 1 4242

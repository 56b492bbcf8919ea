enclosure 0 0 fan 2 fail
enclosure 0 0 power 1 fail

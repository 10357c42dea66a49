namespace korv::os::elf {}

namespace korv::os::linux_proc {}

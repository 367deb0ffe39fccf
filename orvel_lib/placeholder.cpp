// orvel_lib

/*
 * Process entry point; passes the arguments and the exit code through.
 */
#include "desk_app.hpp"

int main(int argc, char** argv) {
    return corvana::shell::gtk::run(argc, argv);
}

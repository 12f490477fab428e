/* A display server that never answers: listens on 127.0.0.1:PORT, accepts every connection
 * and holds it without a byte of reply, so that a client's connect blocks for ever.
 * Writes "ready" on standard output once it listens, and "accepted" for each client.
 * Usage: silent_server PORT */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: silent_server PORT\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        perror("silent_server");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        if (accept(listener, NULL, NULL) >= 0) {
            printf("accepted\n");
            fflush(stdout);
        }
    }
}

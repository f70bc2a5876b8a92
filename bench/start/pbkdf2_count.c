/* Counts the key derivations of a process: loaded with LD_PRELOAD, it stands
 * in front of OpenSSL's PBKDF2-HMAC-SHA1 (which SQLCipher calls to turn the
 * passphrase into the database key, and again with two rounds for the page
 * HMAC key), counts the calls and writes "<derivations> <all calls>" to the
 * file named by LUMRA_PBKDF2_COUNT_FILE after every call. Not only at exit:
 * a program ended by a signal it does not handle (the yardstick, stopped
 * with SIGTERM) runs no destructors. A derivation is a call of more than
 * 100 rounds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

static void report(void);

typedef int (*pbkdf2_fn)(const char *, int, const unsigned char *, int, int, int, unsigned char *);

static atomic_int g_derivations;
static atomic_int g_calls;

int PKCS5_PBKDF2_HMAC_SHA1(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                           int keylen, unsigned char *out)
{
    static pbkdf2_fn real;
    if (!real)
        real = (pbkdf2_fn)dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC_SHA1");
    atomic_fetch_add(&g_calls, 1);
    if (iter > 100)
        atomic_fetch_add(&g_derivations, 1);
    const int ok = real ? real(pass, passlen, salt, saltlen, iter, keylen, out) : 0;
    report();
    return ok;
}

static void report(void)
{
    const char *path = getenv("LUMRA_PBKDF2_COUNT_FILE");
    if (!path)
        return;
    FILE *f = fopen(path, "w");
    if (!f)
        return;
    fprintf(f, "%d %d\n", atomic_load(&g_derivations), atomic_load(&g_calls));
    fclose(f);
}

__attribute__((destructor)) static void report_at_exit(void)
{
    report();
}

/*
 * Reader kit: a client for networked UHF RFID readers that speak LLRP 1.0.1 over TCP.
 *
 * One TMR_Reader handle is one reader and at most one connection to it. A handle is used from
 * one thread at a time; distinct handles are independent. While connected, the kit runs one
 * receiver thread of its own for the handle, ended by TMR_destroy.
 *
 * Every call returns a TMR_Status, TMR_SUCCESS (0) meaning success; TMR_strerr gives its text.
 * Nothing received from the reader is trusted: a malformed, oversized or unexpected frame, a
 * closed connection or a silent reader ends the call with a status, never a crash or a hang.
 */
#ifndef READER_KIT_H
#define READER_KIT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TMR_Status;

/* Statuses. The top byte is the class: 1 communication, 2 reader, 3 use of the kit. */
#define TMR_SUCCESS ((TMR_Status)0)
#define TMR_ERROR_TIMEOUT ((TMR_Status)0x01000001)             /* no answer in time */
#define TMR_ERROR_CONNECTION_REFUSED ((TMR_Status)0x01000002)  /* nothing listens there */
#define TMR_ERROR_CONNECTION_CLOSED ((TMR_Status)0x01000003)   /* the reader closed the link */
#define TMR_ERROR_MALFORMED_FRAME ((TMR_Status)0x01000004)     /* a frame that breaks LLRP */
#define TMR_ERROR_FRAME_TOO_LARGE ((TMR_Status)0x01000005)     /* beyond TMR_MAX_FRAME_SIZE */
#define TMR_ERROR_NETWORK ((TMR_Status)0x01000006)             /* any other socket failure */
#define TMR_ERROR_HOST_NOT_FOUND ((TMR_Status)0x01000007)      /* the host name did not resolve */
#define TMR_ERROR_CONNECTION_REJECTED ((TMR_Status)0x01000008) /* reader declined the client */
#define TMR_ERROR_LLRP ((TMR_Status)0x02000100)                /* the reader answered an error */
#define TMR_ERROR_INVALID_REGION ((TMR_Status)0x0200010B)      /* "Invalid region" */
#define TMR_ERROR_INVALID_ANTENNA ((TMR_Status)0x0200010C)     /* antenna the reader lacks */
#define TMR_ERROR_UNSUPPORTED_PROTOCOL ((TMR_Status)0x0200010D)
#define TMR_ERROR_TOO_MANY_TAG_READS ((TMR_Status)0x0200010E) /* beyond TMR_MAX_TAG_READS */
#define TMR_ERROR_INVALID_ARGUMENT ((TMR_Status)0x03000001)
#define TMR_ERROR_INVALID_URI ((TMR_Status)0x03000002)
#define TMR_ERROR_UNSUPPORTED_PARAM \
    ((TMR_Status)0x03000003) /* unknown key, or get of a set-only key */
#define TMR_ERROR_NOT_CONNECTED ((TMR_Status)0x03000004)
#define TMR_ERROR_ALREADY_CONNECTED ((TMR_Status)0x03000005)
#define TMR_ERROR_OUT_OF_MEMORY ((TMR_Status)0x03000006)

/* Limits on what the kit accepts from a reader. */
#define TMR_MAX_FRAME_SIZE (1024u * 1024u) /* bytes of one LLRP message, header included */
#define TMR_MAX_TAG_READS 10000u           /* distinct tag reads of one read */
#define TMR_MAX_EPC_BYTE_COUNT 62          /* 496 bits, the Gen2 limit */

#define TMR_DEFAULT_PORT 5084
#define TMR_DEFAULT_RESPONSE_TIMEOUT_MS 5000u

/*
 * Parameter keys, with the type `value` points to.
 * TMR_PARAM_READ_PLAN            set only; const TMR_ReadPlan*; checked against the reader's
 *                                antennas and air protocols; needs a connection.
 * TMR_PARAM_UNIQUE_BY_ANTENNA    get and set; bool. When true, reads of one tag through
 *                                different antennas stay apart; when false they merge into the
 *                                first antenna's read. Setting it sends the report configuration
 *                                to the reader; needs a connection. Default false.
 * TMR_PARAM_REGION_ID            get and set; TMR_Region. Get gives the region kept by an
 *                                earlier set on this connection, else the reader's own (0 when
 *                                it reports no communications standard). Set accepts a region of
 *                                the supported list only (else TMR_ERROR_INVALID_REGION) and keeps
 *                                it for the connection. Both ask the reader; need a connection.
 * TMR_PARAM_SUPPORTED_REGIONS    get only; TMR_RegionList whose `list` holds `max` entries;
 *                                filled from its start, `len` set to the count (at most `max`).
 *                                Needs a connection.
 * TMR_PARAM_RESPONSE_TIMEOUT     get and set at any time; uint32_t milliseconds, at least 1.
 *                                Bounds the connection set-up, every wait for an answer, and
 *                                the wait for the end of a read beyond its duration.
 */
typedef enum TMR_Param {
    TMR_PARAM_READ_PLAN = 35,
    TMR_PARAM_UNIQUE_BY_ANTENNA = 44,
    TMR_PARAM_REGION_ID = 55,
    TMR_PARAM_SUPPORTED_REGIONS = 56,
    TMR_PARAM_RESPONSE_TIMEOUT = 200
} TMR_Param;

/* Region ids: one per LLRP communications standard, with the same numbers. */
typedef uint32_t TMR_Region;
#define TMR_REGION_NONE ((TMR_Region)0)
#define TMR_REGION_US_FCC_PART_15 ((TMR_Region)1)
#define TMR_REGION_ETSI_302_208 ((TMR_Region)2)
#define TMR_REGION_ETSI_300_220 ((TMR_Region)3)
#define TMR_REGION_AU_LIPD_1W ((TMR_Region)4)
#define TMR_REGION_AU_LIPD_4W ((TMR_Region)5)
#define TMR_REGION_JP_ARIB_STD_T89 ((TMR_Region)6)
#define TMR_REGION_HK_OFTA_1049 ((TMR_Region)7)
#define TMR_REGION_TW_DGT_LP0002 ((TMR_Region)8)
#define TMR_REGION_KR_MIC_ARTICLE_5_2 ((TMR_Region)9)

typedef struct TMR_RegionList {
    TMR_Region* list; /* the caller's array of `max` entries */
    uint8_t max;
    uint8_t len;
} TMR_RegionList;

typedef uint32_t TMR_TagProtocol;
#define TMR_TAG_PROTOCOL_GEN2 ((TMR_TagProtocol)5) /* EPC Class 1 Gen 2 */

/* A simple read plan: one protocol over a list of antennas. It refers to the caller's list;
 * TMR_paramSet copies it. A count of 0 means every antenna of the reader. */
typedef struct TMR_ReadPlan {
    TMR_TagProtocol protocol;
    uint32_t weight;
    uint8_t antennaCount;
    const uint8_t* antennas;
} TMR_ReadPlan;

typedef struct TMR_TagData {
    TMR_TagProtocol protocol;
    uint8_t epcByteCount;
    uint8_t epc[TMR_MAX_EPC_BYTE_COUNT];
} TMR_TagData;

/* One tag read as the kit merged it: `readCount` observations of one EPC (on one antenna when
 * unique-by-antenna is on), the peak RSSI in dBm, and the first-seen time in milliseconds since
 * 1970-01-01 UTC as two halves. A reader without a UTC clock gives the time at which the kit
 * received the report instead. */
typedef struct TMR_TagReadData {
    TMR_TagData tag;
    uint8_t antenna;
    int32_t readCount;
    int32_t rssi;
    uint32_t timestampLow;
    uint32_t timestampHigh;
} TMR_TagReadData;

struct TMR_ReaderState;
typedef struct TMR_Reader {
    struct TMR_ReaderState* state; /* owned by the kit */
} TMR_Reader;

/* "tmr://HOST" (TCP port 5084) or "tmr://HOST:PORT" (1 to 65535); HOST is a name or an IPv4
 * address of letters, digits, '-' and '.'. Does not connect. On failure the handle holds
 * nothing: TMR_strerr may be called on it, TMR_destroy need not be.
 * TMR_ERROR_INVALID_ARGUMENT for a null argument, TMR_ERROR_INVALID_URI for any other text. */
TMR_Status TMR_create(TMR_Reader* reader, const char* uri);

/* Opens the LLRP connection: TCP connect, the reader's connection-attempt event, within the
 * response timeout. A refused TCP connect, and a reader that answers that a connection already
 * exists (it is still freeing the last one), are tried again with a short pause until the
 * time-out; then the last refusal is the status. TMR_ERROR_ALREADY_CONNECTED on a second call. */
TMR_Status TMR_connect(TMR_Reader* reader);

TMR_Status TMR_paramGet(TMR_Reader* reader, TMR_Param key, void* value);
TMR_Status TMR_paramSet(TMR_Reader* reader, TMR_Param key, const void* value);

/* Fills `plan`. TMR_ERROR_INVALID_ARGUMENT for a null plan, a null list with a non-zero count or
 * an antenna number 0; TMR_ERROR_UNSUPPORTED_PROTOCOL for a protocol other than Gen2. */
TMR_Status TMR_RP_init_simple(TMR_ReadPlan* plan, uint8_t antennaCount, const uint8_t* antennas,
                              TMR_TagProtocol protocol, uint32_t weight);

/* Reads for `durationMs` with the plan in force (every antenna when none was set), then hands
 * over `*tagCount` tag reads in `*tagReads`, in the order the tags were first reported: a heap
 * array that the caller releases with free (NULL when there is none). On failure `*tagCount` is 0
 * and `*tagReads` NULL. */
TMR_Status TMR_readIntoArray(TMR_Reader* reader, uint32_t durationMs, int32_t* tagCount,
                             TMR_TagReadData** tagReads);

/* Two upper-case hexadecimal digits per byte into `hex`, then a NUL: `hex` holds 2 * size + 1. */
void TMR_bytesToHex(const uint8_t* bytes, uint32_t size, char* hex);

/* Closes the connection (CLOSE_CONNECTION, briefly awaited, then the reader's own close, at
 * most a few hundred ms), ends the receiver thread and releases everything; the handle may then
 * be created again. */
TMR_Status TMR_destroy(TMR_Reader* reader);

/* The text of `status`. When `status` is the one the handle's last call returned, the text also
 * says what happened (the reader's LLRP status and description, what was malformed, the system's
 * error); it stays valid until the next call on the handle. `reader` may be NULL. */
const char* TMR_strerr(TMR_Reader* reader, TMR_Status status);

#ifdef __cplusplus
}
#endif

#endif /* READER_KIT_H */

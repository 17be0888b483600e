// Serial-port services for other subsystems of the library: exchanges whose reply buffer size
// is known, so a reply can never be written past the caller's room.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"

// Reply room that the exported uart_Read, uart_Recv and uart_SendCmd assume the caller's buffer
// has: a reply text of up to kUartExportedReplyRoom - 1 characters plus its zero byte.
constexpr size_t kUartExportedReplyRoom = 1024;

// Size of the send buffer: a framed command (text, checksum digits, terminator) or a binary
// block must fit in it; longer ones are refused without writing anything.
constexpr size_t kUartSendBufferSize = 2048;

// As uart_SendCmd, with the room of reply given: the reply text (at most replyRoom - 1
// characters) and its zero byte are written into reply. Results and error codes are those of
// uart_SendCmd; in addition a reply that does not fit is a failed exchange: result 0, last
// error KOR_ERR_UART_RESPONSE and an empty reply. replyRoom 0 (or a null reply) fails the same
// way without touching reply.
int32_t uart_SendCmdBounded(KOR_HANDLE port, const char* command, char* reply, size_t replyRoom);

// As uart_Read and uart_Recv, with the room of reply given (same rules as above).
int32_t uart_ReadBounded(KOR_HANDLE port, char* reply, size_t replyRoom);
int32_t uart_RecvBounded(KOR_HANDLE port, char* reply, size_t replyRoom);

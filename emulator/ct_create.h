// The container commands that make containers (rows of the CT table in
// ct_dispatch.cpp, all served by CtCreateRequest): 26 GEN_MIRROR,
// 27 GEN_MIRROR2, 44 VOLUME_ADD, 45 VOLUME_ADD2, 124 and 179
// CREATE_CONTAINER, 171 CREATE_VOLUME_SET, 172 CREATE_STRIPE_SET.
#ifndef VYXEMU_CT_CREATE_H
#define VYXEMU_CT_CREATE_H

namespace vyxemu {

struct CtRequest;
struct CtReply;
void CtCreateRequest(const CtRequest& request, CtReply& reply);

}  // namespace vyxemu

#endif

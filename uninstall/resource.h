/*
 * Names a resource number using preprocessor lines alone, so resource scripts can include it too.
 */
#pragma once
#define IDI_PRODUCT 1

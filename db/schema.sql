-- quvix local database schema (MariaDB 10.11 / MySQL 5.7 compatible).
--
-- Loaded by the service scripts into an already selected, fresh database:
--   mariadb --default-character-set=utf8mb4 DBNAME < db/schema.sql
-- Every statement is idempotent, so loading the file again changes nothing.
-- quvix_server never creates or alters tables itself.
--
-- House rules:
--   * times are Unix seconds, BIGINT, 0 = "not yet";
--   * every column has a default (0, 0.0 or ''), because the program inserts
--     only the columns it knows about and reads missing values as empty / 0;
--   * JSON documents and data copied verbatim from the ERP are TEXT/LONGTEXT,
--     short identifiers and addresses are VARCHAR;
--   * ids that may arrive as a number or as a text are stored as text;
--   * tokens and stored addresses that must match byte for byte use utf8mb4_bin.

SET NAMES utf8mb4;

-- ERP shop accounts: one row per shop of a logged-in ERP account, plus at most
-- one placeholder (shop_id 0) waiting for its cookie. The cookie is stored
-- sealed. isnowused marks the one active shop and is cleared at every start.
CREATE TABLE IF NOT EXISTS `fa_shop` (
  `id`          BIGINT       NOT NULL AUTO_INCREMENT,
  `shop_id`     BIGINT       NOT NULL DEFAULT 0,
  `shop_name`   VARCHAR(255) NOT NULL DEFAULT '',
  `shop_type`   INT          NOT NULL DEFAULT 0,
  `cookie`      MEDIUMTEXT   NOT NULL DEFAULT '',
  `account`     VARCHAR(255) NOT NULL DEFAULT '',
  `puid`        BIGINT       NOT NULL DEFAULT 0,
  `isvalid`     INT          NOT NULL DEFAULT 0,
  `isnowused`   INT          NOT NULL DEFAULT 0,
  `status`      INT          NOT NULL DEFAULT 0,
  `total_num`   INT          NOT NULL DEFAULT 0,
  `hj_status`   INT          NOT NULL DEFAULT 0,
  `hg_status`   INT          NOT NULL DEFAULT 0,
  `mobile`      VARCHAR(64)  NOT NULL DEFAULT '',
  `create_time` BIGINT       NOT NULL DEFAULT 0,
  `update_time` BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_id` (`shop_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- User settings records as JSON (group "upserver"): common_ini and public_ini
-- per shop (rule = shop id), title_ini and image_ini global (rule empty).
-- A record is looked up by group, title and rule.
CREATE TABLE IF NOT EXISTS `fa_config` (
  `id`      BIGINT      NOT NULL AUTO_INCREMENT,
  `name`    VARCHAR(64) NOT NULL DEFAULT '',
  `group`   VARCHAR(64) NOT NULL DEFAULT '',
  `title`   VARCHAR(64) NOT NULL DEFAULT '',
  `type`    VARCHAR(32) NOT NULL DEFAULT '',
  `value`   LONGTEXT    NOT NULL DEFAULT '',
  `content` TEXT        NOT NULL DEFAULT '',
  `rule`    VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_group_title_rule` (`group`, `title`, `rule`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Quote references: an existing ERP product whose category, attributes,
-- variants and platform settings new listings copy. Identified by quote_id;
-- updates match quote_id and shop_id together. category_id and fullcid may
-- arrive as a JSON number or a text, so both are text.
CREATE TABLE IF NOT EXISTS `fa_quote` (
  `id`                     BIGINT        NOT NULL AUTO_INCREMENT,
  `quote_id`               VARCHAR(64)   NOT NULL DEFAULT '',
  `shop_id`                BIGINT        NOT NULL DEFAULT 0,
  `product_id`             INT           NOT NULL DEFAULT 0,
  `category_id`            VARCHAR(64)   NOT NULL DEFAULT '',
  `fullcid`                VARCHAR(512)  NOT NULL DEFAULT '',
  `product_title`          TEXT          NOT NULL DEFAULT '',
  `product_origin`         BIGINT        NOT NULL DEFAULT 0,
  `packageimglist`         TEXT          NOT NULL DEFAULT '',
  `attributesdata`         LONGTEXT      NOT NULL DEFAULT '',
  `mainproductskuspec`     LONGTEXT      NOT NULL DEFAULT '',
  `variationliststr`       LONGTEXT      NOT NULL DEFAULT '',
  `optionvalue`            LONGTEXT      NOT NULL DEFAULT '',
  `package_shape`          INT           NOT NULL DEFAULT 0,
  `package_type`           INT           NOT NULL DEFAULT 0,
  `category_type`          INT           NOT NULL DEFAULT 0,
  `personalization_switch` INT           NOT NULL DEFAULT 0,
  `inventoryregion`        INT           NOT NULL DEFAULT 0,
  `productsemimanagedreq`  TEXT          NOT NULL DEFAULT '',
  `sizetemplateids`        TEXT          NOT NULL DEFAULT '',
  `size_charts`            LONGTEXT      NOT NULL DEFAULT '',
  `video_url`              VARCHAR(1024) NOT NULL DEFAULT '',
  `description`            LONGTEXT      NOT NULL DEFAULT '',
  `mbcontent`              LONGTEXT      NOT NULL DEFAULT '',
  `bz`                     LONGTEXT      NOT NULL DEFAULT '',
  `chima`                  TEXT          NOT NULL DEFAULT '',
  `chima_num`              INT           NOT NULL DEFAULT 0,
  `goods_model`            VARCHAR(255)  NOT NULL DEFAULT '',
  `create_time`            BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_quote_shop` (`quote_id`, `shop_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Replacement templates of a shop, by kind (mblx): 1 quote, 2 picture order,
-- 3 SKU, 4 variant attribute, 5 SKC (kind 5 also filtered by quote_id).
CREATE TABLE IF NOT EXISTS `fa_template_replace` (
  `id`               INT          NOT NULL AUTO_INCREMENT,
  `shop_id`          BIGINT       NOT NULL DEFAULT 0,
  `mblx`             INT          NOT NULL DEFAULT 0,
  `imagelx`          INT          NOT NULL DEFAULT 0,
  `template_name`    VARCHAR(255) NOT NULL DEFAULT '',
  `template_content` TEXT         NOT NULL DEFAULT '',
  `replaced_content` TEXT         NOT NULL DEFAULT '',
  `status`           INT          NOT NULL DEFAULT 0,
  `num`              INT          NOT NULL DEFAULT 0,
  `quote_id`         VARCHAR(64)  NOT NULL DEFAULT '',
  `create_time`      BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_mblx` (`shop_id`, `mblx`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Fixed-image library: fixed pictures (mblx 20) and colour-block pictures
-- (mblx 21), added by hand or imported from a quote's description.
CREATE TABLE IF NOT EXISTS `fa_image_system_mb` (
  `id`          INT           NOT NULL AUTO_INCREMENT,
  `shop_id`     BIGINT        NOT NULL DEFAULT 0,
  `mblx`        INT           NOT NULL DEFAULT 0,
  `bz`          VARCHAR(255)  NOT NULL DEFAULT '',
  `localpath`   VARCHAR(1024) NOT NULL DEFAULT '',
  `image_url`   VARCHAR(1024) NOT NULL DEFAULT '',
  `length`      INT           NOT NULL DEFAULT 0,
  `width`       INT           NOT NULL DEFAULT 0,
  `status`      INT           NOT NULL DEFAULT 0,
  `valid`       INT           NOT NULL DEFAULT 0,
  `update_time` BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Image groups of a local-upload batch: one per model number with photos.
CREATE TABLE IF NOT EXISTS `fa_imagegroup` (
  `id`          BIGINT       NOT NULL AUTO_INCREMENT,
  `shop_id`     BIGINT       NOT NULL DEFAULT 0,
  `quote_id`    VARCHAR(64)  NOT NULL DEFAULT '',
  `paixu_num`   INT          NOT NULL DEFAULT 0,
  `xinghaostr`  VARCHAR(255) NOT NULL DEFAULT '',
  `lunbo_num`   INT          NOT NULL DEFAULT 0,
  `valid`       INT          NOT NULL DEFAULT 0,
  `create_time` BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_id` (`shop_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Local-upload product tasks: one per image group. status: 0 / 10 waiting for
-- photos, 2 / 12 publish queued or rejected, 1 published, 11 saved as draft.
-- tasktext is the JSON TaskText record (sizes, prices, category).
CREATE TABLE IF NOT EXISTS `fa_producttask` (
  `id`             BIGINT        NOT NULL AUTO_INCREMENT,
  `shop_id`        BIGINT        NOT NULL DEFAULT 0,
  `quote_id`       VARCHAR(64)   NOT NULL DEFAULT '',
  `group_id`       BIGINT        NOT NULL DEFAULT 0,
  `goods_title`    TEXT          NOT NULL DEFAULT '',
  `english_title`  TEXT          NOT NULL DEFAULT '',
  `newxinghao`     VARCHAR(255)  NOT NULL DEFAULT '',
  `newxinghaonick` TEXT          NOT NULL DEFAULT '',
  `lunbo_shunxu`   VARCHAR(1024) NOT NULL DEFAULT '',
  `single_shunxu`  VARCHAR(1024) NOT NULL DEFAULT '',
  `lunbo_num`      INT           NOT NULL DEFAULT 0,
  `tasktext`       TEXT          NOT NULL DEFAULT '',
  `paixu_num`      INT           NOT NULL DEFAULT 0,
  `status`         INT           NOT NULL DEFAULT 0,
  `create_time`    BIGINT        NOT NULL DEFAULT 0,
  `update_time`    BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_status` (`shop_id`, `status`),
  KEY `idx_group_id` (`group_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Local photos: one per photo of an image group. status: 0 waiting,
-- 1 uploaded (image_url set, image_name = "width|height"), 3 upload failed.
-- image_url is matched exactly by the album clean-up, hence binary collation.
CREATE TABLE IF NOT EXISTS `fa_imagetask` (
  `id`          BIGINT        NOT NULL AUTO_INCREMENT,
  `shop_id`     BIGINT        NOT NULL DEFAULT 0,
  `quote_id`    VARCHAR(64)   NOT NULL DEFAULT '',
  `group_id`    BIGINT        NOT NULL DEFAULT 0,
  `paixu`       INT           NOT NULL DEFAULT 0,
  `localpath`   VARCHAR(512)  NOT NULL DEFAULT '',
  `parent_path` VARCHAR(1024) NOT NULL DEFAULT '',
  `oldname`     VARCHAR(512)  NOT NULL DEFAULT '',
  `xinghaostr`  VARCHAR(255)  NOT NULL DEFAULT '',
  `status`      INT           NOT NULL DEFAULT 0,
  `valid`       INT           NOT NULL DEFAULT 0,
  `image_url`   VARCHAR(1024) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
  `image_name`  VARCHAR(255)  NOT NULL DEFAULT '',
  `bz`          TEXT          NOT NULL DEFAULT '',
  `create_time` BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_group_paixu` (`group_id`, `paixu`),
  KEY `idx_image_url` (`image_url`(255)),
  KEY `idx_shop_id` (`shop_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Goods box of the draft pipeline: one row per ERP draft and shop.
-- step_status 0..4 is the pipeline step, is_pullok the last step outcome,
-- status the publish state; source_txt, attribute and postdata hold the ERP
-- data read, the category's Color/Size attributes and the reworked listing.
CREATE TABLE IF NOT EXISTS `fa_productbox` (
  `id`               BIGINT        NOT NULL AUTO_INCREMENT,
  `shop_id`          BIGINT        NOT NULL DEFAULT 0,
  `goods_id`         VARCHAR(64)   NOT NULL DEFAULT '',
  `goods_title`      TEXT          NOT NULL DEFAULT '',
  `main_imgurl`      VARCHAR(1024) NOT NULL DEFAULT '',
  `variationliststr` LONGTEXT      NOT NULL DEFAULT '',
  `category_id`      BIGINT        NOT NULL DEFAULT 0,
  `sizemb_id`        INT           NOT NULL DEFAULT 0,
  `productmb_id`     INT           NOT NULL DEFAULT 0,
  `quotemb_id`       INT           NOT NULL DEFAULT 0,
  `step_status`      INT           NOT NULL DEFAULT 0,
  `is_pullok`        INT           NOT NULL DEFAULT 0,
  `status`           INT           NOT NULL DEFAULT 0,
  `source_txt`       LONGTEXT      NOT NULL DEFAULT '',
  `attribute`        LONGTEXT      NOT NULL DEFAULT '',
  `postdata`         LONGTEXT      NOT NULL DEFAULT '',
  `create_time`      BIGINT        NOT NULL DEFAULT 0,
  `update_time`      BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_goods` (`shop_id`, `goods_id`),
  KEY `idx_shop_step_status` (`shop_id`, `step_status`),
  KEY `idx_shop_status` (`shop_id`, `status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Draft-pipeline templates of a shop, by kind (mblx): 1 size template,
-- 2 product template (value2 = JSON module list), 4 quote template
-- (comcontent = JSON settings record, plus the AliExpress Choice extras).
CREATE TABLE IF NOT EXISTS `fa_size_mb` (
  `id`                 INT          NOT NULL AUTO_INCREMENT,
  `shop_id`            BIGINT       NOT NULL DEFAULT 0,
  `mblx`               INT          NOT NULL DEFAULT 0,
  `mb_id`              BIGINT       NOT NULL DEFAULT 0,
  `quote_id`           VARCHAR(64)  NOT NULL DEFAULT '',
  `template_name`      VARCHAR(255) NOT NULL DEFAULT '',
  `option1`            TEXT         NOT NULL DEFAULT '',
  `option2`            TEXT         NOT NULL DEFAULT '',
  `value1`             LONGTEXT     NOT NULL DEFAULT '',
  `value2`             LONGTEXT     NOT NULL DEFAULT '',
  `platform`           VARCHAR(64)  NOT NULL DEFAULT '',
  `comcontent`         LONGTEXT     NOT NULL DEFAULT '',
  `product_properties` LONGTEXT     NOT NULL DEFAULT '',
  `hs_code`            TEXT         NOT NULL DEFAULT '',
  `aeo_info_struct`    TEXT         NOT NULL DEFAULT '',
  `optionvalue`        LONGTEXT     NOT NULL DEFAULT '',
  `choice_stock_str`   TEXT         NOT NULL DEFAULT '',
  `category_tree`      LONGTEXT     NOT NULL DEFAULT '',
  `product_title`      TEXT         NOT NULL DEFAULT '',
  `create_time`        BIGINT       NOT NULL DEFAULT 0,
  `update_time`        BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_shop_mblx` (`shop_id`, `mblx`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- AI platforms (provider accounts), keyed by the platform number ptlx (> 0).
-- apikey and apisecret are the user's credentials, stored sealed.
CREATE TABLE IF NOT EXISTS `fa_ai_pt` (
  `ptlx`        INT          NOT NULL DEFAULT 0,
  `ptname`      VARCHAR(128) NOT NULL DEFAULT '',
  `apikey`      TEXT         NOT NULL DEFAULT '',
  `apisecret`   TEXT         NOT NULL DEFAULT '',
  `status`      INT          NOT NULL DEFAULT 0,
  `update_time` BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`ptlx`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- AI model channels: one model of one platform and its kind (lx: 1 text to
-- title, 2 photo to title, 3 photo to photo). Orders and settings refer to
-- channel_id (the catalogue number); the settings screens pick rows by id.
CREATE TABLE IF NOT EXISTS `fa_title_bigmodel` (
  `id`           INT           NOT NULL AUTO_INCREMENT,
  `channel_id`   INT           NOT NULL DEFAULT 0,
  `channel_name` VARCHAR(255)  NOT NULL DEFAULT '',
  `api_path`     VARCHAR(1024) NOT NULL DEFAULT '',
  `ptlx`         INT           NOT NULL DEFAULT 0,
  `lx`           INT           NOT NULL DEFAULT 0,
  `modelname`    VARCHAR(255)  NOT NULL DEFAULT '',
  `remark`       TEXT          NOT NULL DEFAULT '',
  `status`       INT           NOT NULL DEFAULT 0,
  `params`       TEXT          NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_channel_id` (`channel_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Prompt settings of one AI title or image job; its orders point here by guid.
CREATE TABLE IF NOT EXISTS `fa_temp_order_mb` (
  `id`            BIGINT        NOT NULL AUTO_INCREMENT,
  `guid`          VARCHAR(64)   CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
  `qianzhui_cn`   TEXT          NOT NULL DEFAULT '',
  `houzhui_cn`    TEXT          NOT NULL DEFAULT '',
  `qianzhui_en`   TEXT          NOT NULL DEFAULT '',
  `houzhui_en`    TEXT          NOT NULL DEFAULT '',
  `prompt`        TEXT          NOT NULL DEFAULT '',
  `prompt_native` TEXT          NOT NULL DEFAULT '',
  `localpath`     VARCHAR(1024) NOT NULL DEFAULT '',
  `create_time`   BIGINT        NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_guid` (`guid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- AI title orders: one per source title or photo of a job.
-- status: 0 waiting, 1 done, 2 failed; title_type: 1 from text, 2 from photo.
CREATE TABLE IF NOT EXISTS `fa_title_order` (
  `id`           BIGINT       NOT NULL AUTO_INCREMENT,
  `title_cn`     TEXT         NOT NULL DEFAULT '',
  `title_en`     TEXT         NOT NULL DEFAULT '',
  `title_cn_end` TEXT         NOT NULL DEFAULT '',
  `title_en_end` TEXT         NOT NULL DEFAULT '',
  `status`       INT          NOT NULL DEFAULT 0,
  `channel_id`   INT          NOT NULL DEFAULT 0,
  `title_type`   INT          NOT NULL DEFAULT 0,
  `xinghao`      VARCHAR(255) NOT NULL DEFAULT '',
  `guid`         VARCHAR(64)  CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
  `ratio`        DOUBLE       NOT NULL DEFAULT 0,
  `image_name`   VARCHAR(512) NOT NULL DEFAULT '',
  `mb_id`        INT          NOT NULL DEFAULT 0,
  `create_time`  BIGINT       NOT NULL DEFAULT 0,
  `update_time`  BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_guid` (`guid`),
  KEY `idx_status` (`status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Title templates: saved prompts, prefixes and suffixes that prefill the
-- title job form (lx always 1; status 1 in use).
CREATE TABLE IF NOT EXISTS `fa_title_mb` (
  `id`          BIGINT       NOT NULL AUTO_INCREMENT,
  `mb_name`     VARCHAR(255) NOT NULL DEFAULT '',
  `qianzhui_cn` TEXT         NOT NULL DEFAULT '',
  `houzhui_cn`  TEXT         NOT NULL DEFAULT '',
  `qianzhui_en` TEXT         NOT NULL DEFAULT '',
  `houzhui_en`  TEXT         NOT NULL DEFAULT '',
  `prompt`      TEXT         NOT NULL DEFAULT '',
  `lx`          INT          NOT NULL DEFAULT 0,
  `status`      INT          NOT NULL DEFAULT 0,
  `create_time` BIGINT       NOT NULL DEFAULT 0,
  `update_time` BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- AI image orders: one per sheet row paired with a photo of a job (title_type
-- 3, status 0 waiting). title_cn, task_id and query_num are for the image
-- processing to fill; title_cn_end and title_en_end stay empty and let the
-- order export read this table the same way as the title orders.
CREATE TABLE IF NOT EXISTS `fa_image_ai_order` (
  `id`           BIGINT       NOT NULL AUTO_INCREMENT,
  `goods_title`  TEXT         NOT NULL DEFAULT '',
  `status`       INT          NOT NULL DEFAULT 0,
  `channel_id`   INT          NOT NULL DEFAULT 0,
  `title_type`   INT          NOT NULL DEFAULT 0,
  `xinghao`      VARCHAR(255) NOT NULL DEFAULT '',
  `guid`         VARCHAR(64)  CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
  `ratio`        DOUBLE       NOT NULL DEFAULT 0,
  `image_name`   VARCHAR(512) NOT NULL DEFAULT '',
  `width`        INT          NOT NULL DEFAULT 0,
  `height`       INT          NOT NULL DEFAULT 0,
  `title_cn`     TEXT         NOT NULL DEFAULT '',
  `title_cn_end` TEXT         NOT NULL DEFAULT '',
  `title_en_end` TEXT         NOT NULL DEFAULT '',
  `task_id`      VARCHAR(255) NOT NULL DEFAULT '',
  `query_num`    INT          NOT NULL DEFAULT 0,
  `mb_id`        INT          NOT NULL DEFAULT 0,
  `create_time`  BIGINT       NOT NULL DEFAULT 0,
  `update_time`  BIGINT       NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_guid` (`guid`),
  KEY `idx_status` (`status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Columns added after the tables above: ADD COLUMN IF NOT EXISTS, so loading
-- this file into a database made by an earlier version brings it up to date.

-- The ERP's reason for the last refusal of a product task, shown on the failed
-- list and in its export; NULL until a listing of it is refused.
ALTER TABLE `fa_producttask` ADD COLUMN IF NOT EXISTS `fail_reason` TEXT NULL DEFAULT NULL;

-- Why an AI order failed (the model's or the image service's answer), shown
-- beside the order; the title columns hold titles only.
ALTER TABLE `fa_title_order` ADD COLUMN IF NOT EXISTS `fail_reason` TEXT NULL DEFAULT NULL;
ALTER TABLE `fa_image_ai_order` ADD COLUMN IF NOT EXISTS `fail_reason` TEXT NULL DEFAULT NULL;
